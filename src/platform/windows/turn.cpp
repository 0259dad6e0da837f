/*
 * Pairs one program-wide mutex with a per-thread flag telling whether this thread has it; the
 * scope classes remember on entry whether they changed that, so a nested scope undoes nothing but
 * its own step.
 */
#include "platform/windows/turn.h"

#include <cassert>
#include <mutex>

namespace velloran {

namespace {
std::mutex turnLock;
thread_local bool holding = false;
}  // namespace

void takeTurn() {
    assert(!holding);
    turnLock.lock();
    holding = true;
}

void giveTurn() {
    assert(holding);
    holding = false;
    turnLock.unlock();
}

bool holdsTurn() { return holding; }

TurnHolder::TurnHolder() : took_(!holding) {
    if (took_) takeTurn();
}

TurnHolder::~TurnHolder() {
    if (took_) giveTurn();
}

TurnReleaser::TurnReleaser() : held_(holding) {
    if (held_) giveTurn();
}

TurnReleaser::~TurnReleaser() {
    if (held_) takeTurn();
}

}  // namespace velloran
