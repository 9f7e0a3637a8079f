#pragma once

// Moves an entry that stands in the way of one of the programs' names (planted there by another
// user, or left by an earlier run) aside within its folder, under a hidden name with an
// unguessable part and the ending ".moved": no program takes it for one of its files, and the
// entry is kept as it was, never opened, followed or emptied. The rename never replaces an entry
// at the new name. Plain functions on the folder's descriptor, any thread.

#include "foundation/Error.h"

#include <QString>

class PlantedEntry
{
public:
    // New names tried when the one picked is taken.
    static constexpr int kMoveAttempts = 8;

    // The name the entry now has; a null text when nothing stood at the name any more. The hidden
    // name is made after namedAfter when given (an entry that stood at that name and was moved
    // from it by an exchange), after the name otherwise.
    static Result<QString> moveAside(int folder, const QString &name,
                                     const QString &namedAfter = QString());
    // A new hidden name of that form for an entry moved aside from the name.
    static QString asideName(const QString &name);
};
