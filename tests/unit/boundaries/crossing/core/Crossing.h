// A core header that reaches into a back end: the boundary check must refuse it.
#pragma once
#include "platform/sim/SimPlatform.h"
