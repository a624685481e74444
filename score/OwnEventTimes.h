#pragma once
// While one of these lives on a thread, a chunk that comes to or leaves a measure there recomputes that
// measure's event times only, not those of every measure of its system. For a job that writes a whole
// score one measure after another (the MIDI conversion): the other measures of a system have not changed,
// so their times stay as they are, and the job computes every measure's times once more when it ends.
class COwnEventTimes {
public:
    COwnEventTimes();
    ~COwnEventTimes();
    COwnEventTimes(const COwnEventTimes&) = delete;
    COwnEventTimes& operator=(const COwnEventTimes&) = delete;

    static bool IsActive();

private:
    bool outer_;
};
