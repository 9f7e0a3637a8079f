/*
 * Formats Qt's random UUID in upper case without braces.
 */
#include "UuidText.h"

#include <QUuid>

QString UuidText::random()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
