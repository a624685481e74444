#pragma once
// A flag that holds on one thread while a scope object lives there. Scopes nest: leaving an inner one
// gives back the flag the outer one set. Each tag type names a flag of its own.
template <typename Tag> class CThreadScope {
public:
    CThreadScope() : outer_(active_) { active_ = true; }
    ~CThreadScope() { active_ = outer_; }
    CThreadScope(const CThreadScope&) = delete;
    CThreadScope& operator=(const CThreadScope&) = delete;

    static bool IsActive() { return active_; }

private:
    static inline thread_local bool active_ = false;
    bool outer_;
};
