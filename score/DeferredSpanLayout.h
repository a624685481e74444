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
