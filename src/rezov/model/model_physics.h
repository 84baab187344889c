// The model system's calls into the physics engine. They live in a module of
// the project's own (vesk-model-physics.so beside the executable, built from
// physics_module/), opened when the model system first needs the engine, so
// that a player that starts no model system never loads the engine.
#pragma once

#include "rezov/model/model_records.h"

struct ModelPhysicsCalls {
    // The one static body joints can hang from, with a shape of its own.
    btRigidBody *(*MakeFixedBody)();
    void (*DeleteFixedBody)(btRigidBody *body);
    // Deletes an engine object through its own virtual destructor.
    void (*DeleteRigidBody)(btRigidBody *body);
    // Empties a dynamics world (its constraints, its collision objects with
    // their motion states) and deletes its six objects in their order,
    // clearing each pointer.
    void (*DeletePhysicsWorld)(ModelPhysicsWorld *physics);
};

// The module's one entry, found by this name: its table.
extern "C" const ModelPhysicsCalls *VeskModelPhysicsCalls();

// The module's calls, opened at the first call (the module stays open for the
// run); null, with one log line, when the module cannot be opened.
const ModelPhysicsCalls *ModelPhysics();
