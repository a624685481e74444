#pragma once
// While one of these lives on a thread, pagination there leaves the spans' segments as they are. A
// change that paginates after each of many steps (one line after another) lays the spans out once, with
// a full pagination after its last step, instead of once a step.
class CDeferredSpanLayout {
public:
    CDeferredSpanLayout();
    ~CDeferredSpanLayout();
    CDeferredSpanLayout(const CDeferredSpanLayout&) = delete;
    CDeferredSpanLayout& operator=(const CDeferredSpanLayout&) = delete;

    static bool IsActive();

private:
    bool outer_;
};

// While one of these lives on a thread, pagination there lays the spans out again on the segments they
// have, without making them again: for a pagination that follows another with nothing changed but the
// layout between them, which changes no span's measures or members.
class CKeptSpanSegments {
public:
    CKeptSpanSegments();
    ~CKeptSpanSegments();
    CKeptSpanSegments(const CKeptSpanSegments&) = delete;
    CKeptSpanSegments& operator=(const CKeptSpanSegments&) = delete;

    static bool IsActive();

private:
    bool outer_;
};
