#include "app/ui/ImageFrame.h"
