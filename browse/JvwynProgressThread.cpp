#include "JvwynProgressThread.h"
