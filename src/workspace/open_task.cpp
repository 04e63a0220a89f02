#include "workspace/open_task.h"
