#include "wynLang.h"
