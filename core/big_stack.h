#pragma once
// Recursive walks of a document's object graph (qpdf's copy of foreign objects, MuPDF's
// marking of objects while saving) go as deep as the chain of references in the file. A
// hostile file can make that chain deep enough to overflow a normal thread's stack, which
// ends the program. Such work runs here instead: on a thread of its own with a 1 GB stack
// (address space reserved, memory used only as deep as the walk goes), waited for.

#include <functional>

namespace folvio {

// Runs fn on the big-stack thread and waits; an exception of fn is thrown here. Falls back
// to the calling thread when no such thread can be made. Called on a big-stack thread, runs
// fn there directly: a run of many such steps (a split into single pages) wraps them all
// once and pays for one thread.
void run_on_big_stack(const std::function<void()>& fn);

}  // namespace folvio
