#pragma once

// PDFs written byte by byte for the print backend's joiner, shared by its tests and its benchmark:
// plain documents of any number of pages, and the shapes a user may give a document to make the
// joiner crash, run long or fill the memory. Each is small however much it unpacks to, and made
// in a moment however large it claims to be.

#include <QByteArray>
#include <QByteArrayList>

namespace HostilePdfs {

// A PDF written as given, object n being bodies[n - 1] and the catalog object 1, with a
// cross-reference table that gives each object's offset.
QByteArray handMade(const QByteArrayList &bodies);

// A PDF whose pages show "<label> page <n>" in their content stream, with the file attached to
// the document as it stands unless it is empty.
QByteArray withPages(const QByteArray &label, int pages, const QByteArray &attachment = {});

// A one-page PDF whose page tree is a chain of the given number of nodes, each node also listed
// among the kids of the tree's root: every node lies two levels below the catalog on one path and
// up to `nodes` levels on another.
QByteArray withPageTreeChain(int nodes);

// A one-page PDF whose page tree lists its first group of pages in itself.
QByteArray withPageTreeCycle();

// A PDF whose page tree lists its one page twice.
QByteArray withPageListedTwice();

// A one-page PDF whose page's resources begin a chain of the given number of objects, each
// referring to the next.
QByteArray withReferenceChain(int objects);

// A one-page PDF with an object in an object stream whose data, packed by two layers of Flate,
// unpacks to the given number of bytes.
QByteArray withObjectStreamBomb(qint64 unpackedBytes);

// A one-page PDF whose cross-reference stream, packed by Flate, lists the given number of objects.
QByteArray withCrossReferenceStreamBomb(qint64 objects);

} // namespace HostilePdfs
