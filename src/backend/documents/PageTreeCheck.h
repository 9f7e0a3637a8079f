#pragma once

// Walks a document's page tree before qpdf does, and counts its pages. qpdf's own walks recurse
// once per level and, where a part of the tree is listed twice, copy or walk it again: a tree
// whose nodes form a long chain would overflow the stack, and one that shares its parts would take
// as long as the paths through it. This walk keeps its own stack and refuses a tree in which any
// node, or any list of kids held as an object of its own, is met twice (a cycle included), or
// which goes deeper than kMaxDepth; what it lets through is a tree qpdf walks once per page, at
// most kMaxDepth levels deep. Plain functions; on the thread that reads the document.

#include "foundation/Error.h"

#include <QString>
#include <QtGlobal>

class QPDF;

class PageTreeCheck
{
public:
    // Deeper than any real document's page tree.
    static constexpr int kMaxDepth = 256;

    // The document's page count, counted up to one past countUpTo at most (where the walk
    // stops); a refusal (JobError::refused()) naming the document when its tree is
    // not one qpdf may walk. Reads the tree's objects through qpdf, which throws on those it
    // cannot read.
    static Result<qsizetype> pagesOf(QPDF &document, const QString &name, qsizetype countUpTo);
};
