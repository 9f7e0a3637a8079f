#pragma once

// Joins the documents of a job's file into one PDF with every page of every document, in order,
// with qpdf: each document is read as a PDF of its own (RangeInputSource), its pages are copied
// into a new PDF, and that PDF is written to the target. Stream data is copied as it stands, never
// decoded or compressed again, and read from the job's file only while it is written, so memory
// does not grow with the documents' size beyond what qpdf holds of one stream; each document's
// reader is let go once its pages are copied, so memory does not grow with their count either
// beyond the pages themselves.
//
// Nothing in a document is trusted: its page tree is checked before qpdf walks it (PageTreeCheck);
// a document qpdf can read only by repairing it, or about which it warns, is refused with qpdf's
// reason; so is a job of more than kMaxJoinedPages pages. Run it in a ChildProcessStep, whose
// limits bound what the rest may cost. Plain functions; runs on the calling thread, checking the
// cancel before each document and each block written.

#include "DocumentRange.h"

#include "foundation/Error.h"

#include <QList>

#include <functional>

class DocumentJoiner
{
public:
    // More than anyone prints at once, and few enough to join within the child's limits.
    static constexpr qsizetype kMaxJoinedPages = 10000;

    // Reads the documents from the source file and writes the joined PDF to the target, an empty
    // file open for writing. A document that is refused (see above) gives a refusal
    // (JobError::refused()) naming it; a target that cannot be written, an error of the system's
    // domain; a cancel, JobError::cancelled().
    static Result<Done> join(int source, const QList<DocumentRange> &documents, int target,
                             const std::function<bool()> &isCancelled);
};
