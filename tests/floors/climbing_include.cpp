// Built only by the floors test: the transport floor reaching up to the
// session floor must not compile.
#include "transport/tcp.h"
#include "session/events.h"
