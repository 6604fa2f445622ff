/*
 * Gives all callers one shared record, built on the first call.
 */
#include "base/costuras.h"

Costuras& costuras() {
    static Costuras c;
    return c;
}
