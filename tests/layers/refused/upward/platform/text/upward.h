// A text header that reaches up into the catalogue, which the text room may not use.
#pragma once

#include "catalogue/tables.h"
