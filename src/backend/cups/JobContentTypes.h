#pragma once

// The content types CUPS gives a job in the backend's environment, and what they make of its
// data: the documents framed by the queue's last filter (DocumentFrame.h), a raw job's bytes as
// the user sent them, or a job that came through a queue still set up with an older PPD, whose
// filters do not frame. Plain value, any thread.

#include <QByteArray>

struct JobContentTypes
{
    // CUPS's type for a job printed with "-o raw", which passes no filter.
    static constexpr auto kRawType = "application/vnd.cups-raw";

    enum class Form { Framed, Raw, OlderQueue };

    QByteArray content; // CONTENT_TYPE: the first document's type
    QByteArray final;   // FINAL_CONTENT_TYPE: the type the queue's filters end in

    static JobContentTypes fromEnvironment();
    // A job without types was not started by CUPS (the backend run by hand): its data is taken as
    // it stands, as a raw job's.
    Form form() const;
};
