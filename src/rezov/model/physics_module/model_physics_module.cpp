// The model system's calls into Bullet, built as a module of their own (see
// model_physics.h): only this module links the engine.
#include <btBulletDynamicsCommon.h>

#include "rezov/model/model_physics.h"

namespace {

// A body with zero mass is static to the engine. It owns a new empty shape, which DeleteFixedBody
// frees once the body is gone.
btRigidBody *MakeFixedBody() {
    return new btRigidBody(0.0, nullptr, new btEmptyShape());
}

void DeleteFixedBody(btRigidBody *body) {
    // The shape is read before the body is deleted, because the pointer cannot be reached through
    // the body afterwards.
    btCollisionShape *shape = body->getCollisionShape();
    delete body;
    delete shape;
}

void DeleteRigidBody(btRigidBody *body) {
    delete body;
}

template <typename Object> void DeleteAndClear(Object *&object) {
    delete object;
    object = nullptr;
}

void DeletePhysicsWorld(ModelPhysicsWorld *physics) {
    btDiscreteDynamicsWorld *world = physics->world;
    // Constraints go first, walked from the last so that each removal leaves the indexes still to
    // visit unchanged.
    for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint *constraint = world->getConstraint(i);
        world->removeConstraint(constraint);
        delete constraint;
    }
    for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject *object = world->getCollisionObjectArray()[i];
        if (btRigidBody *body = btRigidBody::upcast(object); body != nullptr) {
            // Only rigid bodies carry a motion state, and it is freed before its body.
            delete body->getMotionState();
        }
        world->removeCollisionObject(object);
        delete object;
    }
    // With every object removed, the world goes before the solver, broadphase, dispatcher and
    // configuration it was built from.
    DeleteAndClear(physics->groundShape);
    DeleteAndClear(physics->world);
    DeleteAndClear(physics->solver);
    DeleteAndClear(physics->broadphase);
    DeleteAndClear(physics->dispatcher);
    DeleteAndClear(physics->configuration);
}

constexpr ModelPhysicsCalls kCalls{MakeFixedBody, DeleteFixedBody, DeleteRigidBody, DeletePhysicsWorld};

} // namespace

// C linkage and default visibility let the host look this entry up by name. The table is static,
// so the pointer stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const ModelPhysicsCalls *VeskModelPhysicsCalls() {
    return &kCalls;
}
