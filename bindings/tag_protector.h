// Host surface of the tag protector: protect_tags, restore_tags, is_html_tag
// and known_html_tag_names.
#pragma once

#include "bindings/python.h"

namespace pendrel::py {

// Each adds one function to the module: 0, or -1 with an exception set. The
// module calls them in its published order (lib.cc).
int add_protect_tags(PyObject* module);
int add_restore_tags(PyObject* module);
int add_is_html_tag(PyObject* module);
int add_known_html_tag_names(PyObject* module);

}  // namespace pendrel::py
