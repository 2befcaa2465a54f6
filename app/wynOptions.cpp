#include "wynOptions.h"
