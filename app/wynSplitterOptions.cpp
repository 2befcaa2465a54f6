#include "wynSplitterOptions.h"
