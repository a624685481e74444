#pragma once
// The document window of page images: a plain child frame.
#include "platform/ui/ChildFrame.h"

namespace app {

class CImageFrame : public platform::ChildFrame {
    Q_OBJECT
public:
    explicit CImageFrame(QWidget* parent = nullptr) : platform::ChildFrame(parent) {}
};

} // namespace app
