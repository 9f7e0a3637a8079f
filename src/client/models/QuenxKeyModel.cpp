/*
 * Pairs a time text with the Md5 helper's hash of the salt plus that text; the no-argument form
 * uses the current time text.
 */
#include "QuenxKeyModel.h"

#include "client/tools/BaseTools.h"
#include "foundation/TextHelpers/Md5.h"

QuenxKeyModel QuenxKeyModel::getQuenxKey()
{
    return getQuenxKey(BaseTools::getCurrentTimes());
}

QuenxKeyModel QuenxKeyModel::getQuenxKey(const QString &timeText)
{
    QuenxKeyModel key;
    key.DalvemorKeys = Md5::MD5ForUpper32Bate(QLatin1String(kSalt) + timeText);
    key.date = timeText;
    return key;
}
