/*
 * Builds a step that shares its caller's name bytes and ends the chain, nextState being null until
 * linked.
 */
#include "cxstate.h"

CXState::CXState(std::shared_ptr<QByteArray> stateName) : stateName(std::move(stateName)) {}
