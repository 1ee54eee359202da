#ifndef TARNWICK_TARNWICK_H
#define TARNWICK_TARNWICK_H

/// \file
/// Everything a host needs, in one include.
#include "tarnwick/version.h"
#include "tarnwick/export.h"
#include "tarnwick/error.h"
#include "tarnwick/error_location.h"
#include "tarnwick/parser_implementation.h"
#include "tarnwick/implementation.h"
#include "tarnwick/stage1.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser.h"
#include "tarnwick/lazy.h"
#include "tarnwick/numbers.h"
#include "tarnwick/to_chars.h"
#include "tarnwick/unescape.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/to_json.h"
#include "tarnwick/writer.h"
#include "tarnwick/mapping.h"

#endif
