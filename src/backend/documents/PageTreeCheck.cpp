#include "PageTreeCheck.h"

#include "backend/JobError.h"

#include <qpdf/QPDF.hh>

#include <set>
#include <vector>

namespace {

constexpr int kRootDepth = 1;

struct Node
{
    QPDFObjectHandle object;
    int depth = 0;
};

// Whether the object was met before; a direct object lives in one place only, so is met once
// wherever the objects holding it are.
bool metBefore(QPDFObjectHandle &object, std::set<QPDFObjGen> &met)
{
    return object.isIndirect() && !met.insert(object.getObjGen()).second;
}

Error listedTwice(const QString &name)
{
    return JobError::refused(
        QStringLiteral("%1 of the job lists a part of its page tree twice").arg(name));
}

} // namespace

Result<qsizetype> PageTreeCheck::pagesOf(QPDF &document, const QString &name, qsizetype countUpTo)
{
    std::vector<Node> pending{{document.getRoot().getKey("/Pages"), kRootDepth}};
    std::set<QPDFObjGen> met;
    qsizetype pages = 0;
    while (!pending.empty() && pages <= countUpTo) {
        Node node = std::move(pending.back());
        pending.pop_back();
        if (metBefore(node.object, met))
            return listedTwice(name);
        if (node.depth > kMaxDepth) {
            return JobError::refused(
                QStringLiteral("%1 of the job has a page tree more than %2 levels deep")
                    .arg(name)
                    .arg(kMaxDepth));
        }
        // As qpdf tells them: the root and any node with kids group pages, any other is a page.
        if (node.depth > kRootDepth &&
            (!node.object.isDictionary() || !node.object.hasKey("/Kids"))) {
            ++pages;
            continue;
        }
        QPDFObjectHandle kids = node.object.getKey("/Kids");
        if (!kids.isArray())
            continue;
        if (metBefore(kids, met))
            return listedTwice(name);
        for (int i = 0; i < kids.getArrayNItems(); ++i)
            pending.push_back({kids.getArrayItem(i), node.depth + 1});
    }
    return pages;
}
