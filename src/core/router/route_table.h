#pragma once

#include <QString>

#include <vector>

namespace ostrel {

// One route as declared: its own path (absolute at the top level, relative
// below), its name for pushing by name, and the screen it builds.
struct RouteDefinition
{
    QString path;
    QString name;
    QString screen;
    std::vector<RouteDefinition> children;
};

// Routes outside the shell and routes framed by the adaptive shell.
struct RouteTable
{
    std::vector<RouteDefinition> topLevel;
    std::vector<RouteDefinition> shell;
};

// The program's routes.
const RouteTable &appRouteTable();

} // namespace ostrel
