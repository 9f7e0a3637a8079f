#pragma once

// New random UUIDs as the programs write them: in file names of job copies and as the client's
// host id. Stateless; callable from any thread.

#include <QString>

class UuidText
{
public:
    // 36 upper-case characters grouped 8-4-4-4-12 by hyphens, without braces.
    static QString random();
};
