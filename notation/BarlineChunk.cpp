#include "notation/BarlineChunk.h"

#include "score/Part.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

CBarlineChunk::CBarlineChunk(int32_t id) : CChunk(kTagBarline, id) {}

CBarlineChunk::CBarlineChunk(int32_t id, CPart* part, int type)
    : CChunk(kTagBarline, id), part_(part), type_(type) {}

CBarlineChunk::~CBarlineChunk() = default;

void CBarlineChunk::SetSystem(CSystem* system, int side) {
    if (side == kSideStart) {
        systemAfter_ = system;
        if (system)
            system->StoreBarline(true, this);
    } else {
        systemBefore_ = system;
        if (system)
            system->StoreBarline(false, this);
    }
}

bool CBarlineChunk::DetachFromSystem(CSystem* system) {
    if (system && system == systemBefore_) {
        systemBefore_ = nullptr;
        if (system->GetEndBarline() == this)
            system->StoreBarline(false, nullptr);
    }
    if (system && system == systemAfter_) {
        systemAfter_ = nullptr;
        if (system->GetStartBarline() == this)
            system->StoreBarline(true, nullptr);
    }
    return !systemBefore_ && !systemAfter_;
}

int32_t CBarlineChunk::GetParam(int code) const {
    switch (code) {
    case kParamType:
        return type_;
    case kParamHidden:
        return IsHidden() ? 1 : 0;
    case kParamBreakMode:
        return breakMode_;
    case kParamRepeatCount:
        return repeatCount_;
    default:
        return 0;
    }
}

void CBarlineChunk::SetParam(int code, int32_t value) {
    switch (code) {
    case kParamType:
        type_ = value;
        break;
    case kParamHidden:
        SetHidden(value != 0);
        break;
    case kParamBreakMode:
        breakMode_ = value;
        break;
    case kParamRepeatCount:
        repeatCount_ = value;
        break;
    default:
        break;
    }
}

void CBarlineChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[0] = {0, 0};
    PendingLinks()[1] = {0};
}

void CBarlineChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    auto& rows = PendingLinks();
    type_ = reader.ReadI32();
    rows[0][0] = reader.ReadI32();
    rows[0][1] = reader.ReadI32();
    rows[1][0] = reader.ReadI32();
    ReadLinkRow(reader, 2);
    altNumber_ = reader.ReadI32();
    altEnd_ = reader.ReadByte() != 0;
    repeatCount_ = reader.Version() >= kVersionWithRepeatCount ? reader.ReadByte() : kDefaultRepeatCount;
    breakMode_ = reader.ReadByte();
    SetHidden(reader.ReadByte() != 0);
}

void CBarlineChunk::ResolveLink(CScoreObject* object) {
    const auto& rows = PendingLinks();
    if (rows.size() < 2)
        return;
    const int32_t id = object->GetId();
    if (object->GetTag() == kTagSystem) {
        if (rows[0].size() > 0 && rows[0][0] == id)
            systemBefore_ = static_cast<CSystem*>(object);
        if (rows[0].size() > 1 && rows[0][1] == id)
            systemAfter_ = static_cast<CSystem*>(object);
    } else if (object->GetTag() == kTagPart) {
        if (!rows[1].empty() && rows[1][0] == id)
            part_ = static_cast<CPart*>(object);
    }
}

void CBarlineChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(type_), 4);
    writer.WriteInt(static_cast<uint32_t>(systemBefore_ ? systemBefore_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(systemAfter_ ? systemAfter_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(part_ ? part_->GetId() : 0), 4);
    writer.WriteIdList({});
    writer.WriteInt(static_cast<uint32_t>(altNumber_), 4);
    writer.WriteInt(altEnd_ ? 1 : 0, 1);
    writer.WriteInt(static_cast<uint32_t>(repeatCount_), 1);
    writer.WriteInt(static_cast<uint32_t>(breakMode_), 1);
    writer.WriteInt(HiddenByte(), 1);
}
