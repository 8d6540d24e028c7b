/*
 * Finds the table row whose name equals the call's, has page_argument take its argument from the
 * page's JSON, and runs it. An unknown name or a bad argument comes back as an error text instead.
 */
#include "app/dispatch.hpp"

namespace orvan {
namespace {

// The page argument `arg_key` of a command, or the rejection naming key and command.
Result<std::string> page_argument(std::string_view command_name, std::string_view arg_key,
                                  const Json& args) {
  const std::string key(arg_key);
  const std::string name(command_name);
  const std::string where = "invalid args `" + key + "` for command `" + name + "`: ";
  const Json* value = json_member(args, key);
  if (value == nullptr) return fail(where + "command " + name + " missing required key " + key);
  // A value of another type is refused, not converted: the number 5 under "id" is an error, not
  // the text "5".
  if (!value->is_string())
    return fail(where + "invalid type: " + std::string(json_type_name(*value)) +
                ", expected a string");
  return value->get<std::string>();
}

}  // namespace

Result<Json> dispatch(std::span<const Command> table, const CommandContext& context,
                      const std::string& name, const Json& args) {
  for (const Command& command : table) {
    if (command.name != name) continue;
    // Stays empty for a command without an argument key, even if the page sent arguments.
    std::string arg;
    if (command.arg_key) {
      auto value = page_argument(command.name, *command.arg_key, args);
      if (!value) return fail(value.error());
      arg = std::move(*value);
    }
    return command.run(context, arg);
  }
  return fail(shell::command_not_found(name));
}

}  // namespace orvan
