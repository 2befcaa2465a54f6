#include "PListLang.h"
