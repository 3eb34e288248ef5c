// A wait for a shared pool (a database reader, a password-check place) made
// known to the threads it runs on: the handler threads are few and shared by
// everyone, so a request that waits for a place lends its thread's turn to
// requests that need no such place, instead of keeping them queued behind
// it. The pools below say when they wait (PoolWait); the thread pool that
// runs the work listens (PoolWaitListener) and may start another thread
// meanwhile. Work on threads without a listener waits as before.
#pragma once

namespace auralcrate::support {

class PoolWaitListener {
public:
    virtual void waitBegins() = 0;
    virtual void waitEnds() = 0;

protected:
    ~PoolWaitListener() = default;
};

// Makes `listener` hear this thread's waits for the scope's lifetime.
class PoolWaitListenerScope {
public:
    explicit PoolWaitListenerScope(PoolWaitListener& listener);
    ~PoolWaitListenerScope();
    PoolWaitListenerScope(const PoolWaitListenerScope&) = delete;
    PoolWaitListenerScope& operator=(const PoolWaitListenerScope&) = delete;

private:
    PoolWaitListener* previous_;
};

// One wait, from its start to its end: the thread's listener hears both. A
// pool creates it only once it knows it must wait, so a place had at once
// costs nothing.
class PoolWait {
public:
    PoolWait();
    ~PoolWait();
    PoolWait(const PoolWait&) = delete;
    PoolWait& operator=(const PoolWait&) = delete;

private:
    PoolWaitListener* listener_;
};

}  // namespace auralcrate::support
