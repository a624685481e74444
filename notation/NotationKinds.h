#pragma once
// The notation folder's kinds in the object factory.
class CObjectFactory;

void RegisterNotationKinds(CObjectFactory& factory);
// The tempo, dynamics and expression kinds and their spans (called by RegisterNotationKinds).
void RegisterExpressionKinds(CObjectFactory& factory);
