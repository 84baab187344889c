// Writing graphs again after the graphics device was re-created: the restore
// callback (the game's own, or the default that reloads every graph from its
// restore source) and the deletion of the built-in graphs.
#pragma once

using GraphicsRestoreCallback = int (*)();

// Null registers the default, RestoreAllGraphs.
int SetGraphicsRestoreCallback(GraphicsRestoreCallback callback);
int IsRestoreCallbackSet();
// Runs the registered callback with asynchronous loading off; 0.
int RunGraphicsRestoreCallback();
int RestoreAllGraphs();
// Deletes every built-in graph (the getters make them again).
int DeleteSystemGraphs();
