// Window projection lives with the editing commands that re-project windows for one operation.
#pragma once

#include "editing/template_projection.h"
