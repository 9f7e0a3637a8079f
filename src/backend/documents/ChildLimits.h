#pragma once

// How far a child process that works on a job's bytes may go: how much address space it may add to
// what it had when it started, and how much processor time it may use. Plain value, any thread.

#include <QtGlobal>

#include <chrono>

struct ChildLimits
{
    qint64 addressSpaceGrowth = 0;
    std::chrono::seconds processorTime{0};
};
