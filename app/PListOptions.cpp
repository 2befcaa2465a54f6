#include "PListOptions.h"
