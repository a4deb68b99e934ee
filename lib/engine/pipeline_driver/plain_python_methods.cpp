/*
 * Swaps bound methods for generated Python functions that forward to the originals, so
 * introspection sees plain signatures.
 */
#include "lib/engine/pipeline_driver/plain_python_methods.h"

#include <string>

namespace pipeline_driver {

void make_plain_python_methods(nb::handle cls, std::initializer_list<PlainMethod> methods) {
  nb::object exec = nb::module_::import_("builtins").attr("exec");
  const std::string qualifier = std::string(nb::str(cls.attr("__qualname__")).c_str()) + ".";
  for (const PlainMethod& method : methods) {
    // Serves as both declaration and call, so it must hold bare names: "x=1" would pass 1 on every
    // call.
    const std::string parameters =
        *method.parameters ? std::string("self, ") + method.parameters : std::string("self");
    // The source is built only from the fixed names above, never from outside input.
    const std::string source = std::string("def ") + method.name + "(" + parameters +
                               "):\n    return implementation(" + parameters + ")\n";
    nb::dict scope;
    // Read before setattr replaces the entry below; the scope becomes the function's globals, so a
    // fresh one per method keeps each wrapper tied to its own implementation.
    scope["implementation"] = cls.attr("__dict__")[method.name];
    exec(nb::str(source.c_str()), scope);
    nb::object function = scope[method.name];
    function.attr("__qualname__") = nb::str((qualifier + method.name).c_str());
    function.attr("__module__") = cls.attr("__module__");
    function.attr("__doc__") = method.doc ? nb::object(nb::str(method.doc)) : nb::none();
    nb::setattr(cls, method.name, function);
  }
}

}  // namespace pipeline_driver
