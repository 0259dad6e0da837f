// The turn: one lock over the whole program that a procedure thread holds from the moment it
// receives an event until it asks for the next one, so one event's handling by one window
// procedure (a whole import included) completes before another thread handles its next event.
#pragma once

namespace velloran {

// Takes the turn for the calling thread, waiting for it. A thread holds it at most once.
void takeTurn();
// Gives the turn back; the calling thread must hold it.
void giveTurn();
// Whether the calling thread holds the turn.
bool holdsTurn();

// Holds the turn for a scope (taking it unless the thread already holds it).
class TurnHolder {
public:
    TurnHolder();
    TurnHolder(const TurnHolder&) = delete;
    TurnHolder& operator=(const TurnHolder&) = delete;
    ~TurnHolder();

private:
    bool took_;
};

// Gives the turn back for a scope, so other threads may run while the caller waits.
class TurnReleaser {
public:
    TurnReleaser();
    TurnReleaser(const TurnReleaser&) = delete;
    TurnReleaser& operator=(const TurnReleaser&) = delete;
    ~TurnReleaser();

private:
    bool held_;
};

}  // namespace velloran
