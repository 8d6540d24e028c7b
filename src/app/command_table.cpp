#include "app/command_table.hpp"

namespace orvan {
namespace {

// The page argument of a command, or the rejection naming key and command.
Result<std::string> page_argument(const Command& command, const Json& args) {
  const std::string key(*command.arg_key);
  const std::string name(command.name);
  const std::string where = "invalid args `" + key + "` for command `" + name + "`: ";
  const Json* value = json_member(args, key);
  if (value == nullptr) return fail(where + "command " + name + " missing required key " + key);
  if (!value->is_string())
    return fail(where + "invalid type: " + std::string(value->type_name()) + ", expected a string");
  return value->get<std::string>();
}

}  // namespace

Result<Json> dispatch(std::span<const Command> table, const CommandContext& context,
                      const std::string& name, const Json& args) {
  for (const Command& command : table) {
    if (command.name != name) continue;
    std::string arg;
    if (command.arg_key) {
      auto value = page_argument(command, args);
      if (!value) return fail(value.error());
      arg = std::move(*value);
    }
    return command.run(context, arg);
  }
  return fail("Command " + name + " not found");
}

}  // namespace orvan
