#include "workspace/open_task.h"

#include <gtest/gtest.h>
