// UmbraKit depends on no other module: the boundary check must refuse this.
#pragma once
#include "Tavrin/ports/Clock.h"
