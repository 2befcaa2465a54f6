#include "PListRuleSource.h"
