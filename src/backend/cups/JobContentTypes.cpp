/*
 * Reads a job's two CUPS content types from the environment and sorts the job into one of the
 * three forms by them.
 */
#include "JobContentTypes.h"

#include "backend/documents/DocumentFrame.h"

#include <QtGlobal>

JobContentTypes JobContentTypes::fromEnvironment()
{
    return JobContentTypes{qgetenv("CONTENT_TYPE"), qgetenv("FINAL_CONTENT_TYPE")};
}

JobContentTypes::Form JobContentTypes::form() const
{
    if (final == QByteArrayView(DocumentFrame::kFramedType.data(),
                                qsizetype(DocumentFrame::kFramedType.size())))
        return Form::Framed;
    // Framed is tested first; an empty content with a final type that is not the framed one, or
    // any other content, falls to OlderQueue.
    if (content == kRawType || (content.isEmpty() && final.isEmpty()))
        return Form::Raw;
    return Form::OlderQueue;
}
