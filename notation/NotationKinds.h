#pragma once
// The notation folder's kinds in the object factory.
class CObjectFactory;

void RegisterNotationKinds(CObjectFactory& factory);
