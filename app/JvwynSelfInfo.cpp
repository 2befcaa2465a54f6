#include "JvwynSelfInfo.h"
