/*
 * Builds a browsable model over a slice script. TBuilder receives the records while TSliceScript
 * reads them and parses each record's origin into a TScriptReason. It hangs every record under the
 * record of the row that brought it, keeping the tree as index arrays (bringer, first brought,
 * next brought) plus a top-level list. A record whose bringer has not appeared or been placed yet
 * waits in a map until it is, and Finish sends whatever still waits to the top. ReadReadable
 * retries a file that ends early by rebuilding its footer from the whole statements that are left.
 */
#include "Corvane.ScriptModel.h"

#include "Corvane.ScriptFormat.h"
#include "Corvane.Wording.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace Corvane {

using namespace ScriptFormat;

// ---------------------------------------------------------------------------------------
// Reasons

TScriptReason TScriptReason::Parse(const QString& aOrigin) {
  TScriptReason LReason;
  LReason.Text = aOrigin;
  QString LText = aOrigin;
  // The deferred list is split off first, at the last occurrence of its marker, so the kind tests
  // below see the origin without it; a tail "A, B" yields two names.
  const qsizetype LDeferred = LText.lastIndexOf(CDeferredPart);
  if (LDeferred >= 0) {
    LReason.Deferred = LText.mid(LDeferred + CDeferredPart.size()).split(QStringLiteral(", "));
    LText.truncate(LDeferred);
  }
  if (LText == CRootOrigin) {
    LReason.Kind = TReasonKind::rkRoot;
  } else if (LText.startsWith(CChildOrigin)) {
    LReason.Kind = TReasonKind::rkChild;
    LReason.Row = LText.mid(CChildOrigin.size());
  } else if (LText.startsWith(CReferencedOrigin)) {
    // Both markers are searched from the end, and the link marker backwards from the foreign-key
    // marker, so a row description that itself contains either marker does not cut the origin
    // short.
    const qsizetype LForeignKey = LText.lastIndexOf(CForeignKeyPart);
    const qsizetype LLink = LForeignKey < 0 ? -1 : LText.lastIndexOf(CLinkPart, LForeignKey);
    // If the link marker is missing or falls inside the prefix, no field is filled and the reason
    // keeps the kind it was constructed with.
    if (LLink >= CReferencedOrigin.size()) {
      LReason.Kind = TReasonKind::rkReferenced;
      LReason.Row = LText.mid(CReferencedOrigin.size(), LLink - CReferencedOrigin.size());
      LReason.Link = LText.mid(LLink + CLinkPart.size(), LForeignKey - LLink - CLinkPart.size());
      LReason.ForeignKey = LText.mid(LForeignKey + CForeignKeyPart.size());
    }
  } else if (LText.startsWith(CCompletionOrigin)) {
    const qsizetype LForeignKey = LText.lastIndexOf(CForeignKeyPart);
    // The foreign-key marker must lie at or after the end of the prefix; otherwise the same
    // fallback applies.
    if (LForeignKey >= CCompletionOrigin.size()) {
      LReason.Kind = TReasonKind::rkCompletion;
      LReason.Link = LText.mid(CCompletionOrigin.size(), LForeignKey - CCompletionOrigin.size());
      LReason.ForeignKey = LText.mid(LForeignKey + CForeignKeyPart.size());
    }
  }
  // Only a recognised kind keeps its deferred list, so an unrecognised origin is reported as its
  // raw text alone.
  if (LReason.Kind == TReasonKind::rkOther) LReason.Deferred.clear();
  // RowTable is Row up to the key marker, or all of Row when there is none; root and completion
  // origins leave Row empty, so RowTable is empty too.
  const qsizetype LBar = LReason.Row.indexOf(CKeyPart);
  LReason.RowTable = LBar < 0 ? LReason.Row : LReason.Row.left(LBar);
  return LReason;
}

QString TScriptReason::Summary() const {
  QString LText;
  switch (Kind) {
    case TReasonKind::rkRoot: LText = QStringLiteral("registro principal do documento"); break;
    case TReasonKind::rkChild: LText = "filho de " + Row; break;
    case TReasonKind::rkReferenced: LText = "referenciado por " + Row + " pela FK " + ForeignKey + " (" + Link + ")"; break;
    case TReasonKind::rkCompletion:
      LText = "completa a referencia adiada pela FK " + ForeignKey + " (" + Link + ")";
      break;
    case TReasonKind::rkOther: return Text;
  }
  if (!Deferred.isEmpty()) LText += "; gravado antes sem a referencia " + Deferred.join(QStringLiteral(", ")) + ", completada adiante";
  return LText;
}

QString TScriptRow::KeyText() const {
  // Keys come in the order of Matching, not the order of the columns, and a key with no value of
  // that name adds nothing.
  QStringList LParts;
  for (const QString& LKey : Matching)
    for (const TScriptValue& LValue : Values)
      if (LValue.Column == LKey) LParts << LKey + u'=' + LiteralText(LValue.Literal);
  return LParts.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------
// Reading: the tree is built as the records come, each row placed under the row that
// brought it as soon as that one is placed.

class TScriptModel::TBuilder {
public:
  TBuilder(TScriptModel& aModel, const TScriptModelProgress& aProgress) : FModel(aModel), FProgress(aProgress) {}

  void Take(const TSliceScript& aScript, qsizetype aDone, qsizetype aTotal) {
    FScript = &aScript;
    // FKinds grows by one for each added record, so its size marks where the previous call stopped
    // and each record is added once across all calls.
    for (int I = int(FModel.FKinds.size()); I < aScript.Count(); ++I) Add(I);
    Flush(aDone, aTotal);
  }

  // Rows whose bringer never came (cut out, or of another form) go to the top.
  void Finish(const TSliceScript& aScript) {
    FScript = &aScript;
    // First pass: records whose bringer index was never set, because the row they name never
    // appeared. Placing one also places every record that waits on it.
    for (int I = 0; I < aScript.Count(); ++I)
      if (!FPlaced[std::size_t(I)] && FModel.FBringers[std::size_t(I)] < 0) Place(I, -1);
    // Second pass: whatever is still unplaced waits on records that wait on each other in a loop;
    // each one goes to the top.
    for (int I = 0; I < aScript.Count(); ++I)
      if (!FPlaced[std::size_t(I)]) Place(I, -1);
    // The last batch is reported with the whole script counted as done.
    Flush(aScript.Size(), aScript.Size());
  }

private:
  static std::string_view View(QByteArrayView aBytes) { return std::string_view(aBytes.data(), std::size_t(aBytes.size())); }

  void Add(int aIndex) {
    // LOwn and LOrigin view the script's own bytes and become keys of FFirst and FWaitingRow
    // without copying, so those maps rely on the bytes staying where they are.
    const std::string_view LOwn = View(FScript->DescriptionBytes(aIndex));
    const QByteArrayView LOriginBytes = FScript->OriginBytes(aIndex);
    const TScriptReason LReason = TScriptReason::Parse(QString::fromUtf8(LOriginBytes));
    const QString LTable = FScript->Shape(FScript->ShapeOf(aIndex)).Table;
    // Every per-record array gets one slot here, indexed by record number, so all of them stay as
    // long as FKinds.
    FModel.FKinds.push_back(static_cast<unsigned char>(LReason.Kind));
    FModel.FBringers.push_back(-1);
    FModel.FFirstBrought.push_back(-1);
    FModel.FNextBrought.push_back(-1);
    FLastBrought.push_back(-1);
    FPlaced.push_back(0);
    // FTables lists each table once, in the order its first record appears.
    int& LCount = FModel.FTableCounts[LTable];
    if (LCount++ == 0) FModel.FTables << LTable;
    if (LReason.Kind == TReasonKind::rkReferenced || LReason.Kind == TReasonKind::rkChild) {
      const bool LRelation = LReason.Kind == TReasonKind::rkChild;
      // There is one link per source table, target table, foreign key and direction. NUL
      // separators keep the parts apart, and the last character tells a child relation from a
      // reference.
      const QString LKey = LReason.RowTable + QChar(0) + LTable + QChar(0) + LReason.ForeignKey + QChar(LRelation ? 1 : 0);
      auto LFound = FLinks.constFind(LKey);
      if (LFound == FLinks.constEnd()) {
        LFound = FLinks.insert(LKey, int(FModel.FLinks.size()));
        FModel.FLinks.append(TScriptLink{LReason.RowTable, LTable, LRelation, LReason.ForeignKey, 0});
      }
      ++FModel.FLinks[*LFound].Records;
    }
    // The first record of a row stands for it; rows waiting for that row wait for the record now.
    if (FFirst.emplace(LOwn, aIndex).second) {
      // Records that named this description before it appeared get this record as their bringer
      // but are not placed yet: they move to wait until this record itself is placed.
      const auto LWaiting = FWaitingRow.find(LOwn);
      if (LWaiting != FWaitingRow.end()) {
        std::vector<int>& LList = FWaitingRecord[aIndex];
        for (const int LWaiter : LWaiting->second) {
          FModel.FBringers[std::size_t(LWaiter)] = aIndex;
          LList.push_back(LWaiter);
        }
        FWaitingRow.erase(LWaiting);
      }
    }
    // The row that brought this one, as the origin names it, in the bytes of the file.
    std::string_view LBringer;
    const std::string_view LOrigin = View(LOriginBytes);
    switch (LReason.Kind) {
      case TReasonKind::rkRoot:
      case TReasonKind::rkOther: Place(aIndex, -1); return;
      // A completion hangs under the first record of its own row; when it is that first record,
      // the self check below puts it at the top.
      case TReasonKind::rkCompletion: LBringer = LOwn; break;
      case TReasonKind::rkChild: {
        LBringer = LOrigin.substr(std::size_t(CChildOrigin.size()));
        // A child origin's deferred note is not part of the bringer's description, so it is cut
        // off at the last marker.
        if (!LReason.Deferred.isEmpty())
          LBringer = LBringer.substr(0, LBringer.rfind(std::string_view(CDeferredPart.data(), std::size_t(CDeferredPart.size()))));
        break;
      }
      case TReasonKind::rkReferenced: {
        // This is the same backward search as in Parse, which already found both markers for this
        // kind. The bringer is the text between the prefix and the last link marker before the
        // last foreign-key marker.
        const std::size_t LForeignKey = LOrigin.rfind(std::string_view(CForeignKeyPart.data(), std::size_t(CForeignKeyPart.size())));
        const std::size_t LLink = LOrigin.rfind(std::string_view(CLinkPart.data(), std::size_t(CLinkPart.size())), LForeignKey);
        LBringer = LOrigin.substr(std::size_t(CReferencedOrigin.size()), LLink - std::size_t(CReferencedOrigin.size()));
        break;
      }
    }
    const auto LFound = FFirst.find(LBringer);
    if (LFound == FFirst.end()) {
      FWaitingRow[LBringer].push_back(aIndex);
    } else if (LFound->second == aIndex) {
      Place(aIndex, -1);
    } else if (FPlaced[std::size_t(LFound->second)]) {
      Place(aIndex, LFound->second);
    } else {
      // The bringer record is known but not placed yet, so this record is parked on it and placed
      // together with it.
      FModel.FBringers[std::size_t(aIndex)] = LFound->second;
      FWaitingRecord[LFound->second].push_back(aIndex);
    }
  }

  // Places a record and, after it, every record waiting for it, depth first.
  void Place(int aIndex, int aBringer) {
    // An explicit stack takes the place of recursion, so a long chain of brought records is placed
    // iteratively.
    std::vector<std::pair<int, int>> LStack{{aIndex, aBringer}};
    while (!LStack.empty()) {
      const auto [LRecord, LBringer] = LStack.back();
      LStack.pop_back();
      FPlaced[std::size_t(LRecord)] = 1;
      FModel.FBringers[std::size_t(LRecord)] = LBringer;
      if (LBringer < 0) {
        FModel.FTopLevel.push_back(LRecord);
      } else {
        // The brought records of each bringer form a linked list: FFirstBrought is the head,
        // FNextBrought the next sibling and FLastBrought the tail. Appending is therefore constant
        // time and keeps the order of placing.
        int& LLast = FLastBrought[std::size_t(LBringer)];
        (LLast < 0 ? FModel.FFirstBrought[std::size_t(LBringer)] : FModel.FNextBrought[std::size_t(LLast)]) = LRecord;
        LLast = LRecord;
      }
      if (FProgress) {
        // The reason is parsed again only when progress is reported; each node carries the table,
        // description, kind and foreign key that a view needs.
        const TScriptReason LReason = TScriptReason::Parse(QString::fromUtf8(FScript->OriginBytes(LRecord)));
        FBatch.push_back(TScriptNode{LRecord, LBringer, FScript->Shape(FScript->ShapeOf(LRecord)).Table,
                                     QString::fromUtf8(FScript->DescriptionBytes(LRecord)), LReason.Kind,
                                     LReason.ForeignKey});
      }
      const auto LWaiting = FWaitingRecord.find(LRecord);
      if (LWaiting == FWaitingRecord.end()) continue;
      // The list is moved out and its entry erased before anything is pushed, so no record hands
      // over its waiters twice.
      const std::vector<int> LWaiters = std::move(LWaiting->second);
      FWaitingRecord.erase(LWaiting);
      // Reversed on the stack, so that they are placed in script order.
      for (auto LWaiter = LWaiters.rbegin(); LWaiter != LWaiters.rend(); ++LWaiter) LStack.emplace_back(*LWaiter, LRecord);
    }
  }

  void Flush(qsizetype aDone, qsizetype aTotal) {
    if (!FProgress) return;
    // The batch is handed over and emptied in one step, so each node is reported once.
    FProgress(std::exchange(FBatch, {}), aDone, aTotal);
  }

  TScriptModel& FModel;
  // Held by reference: the caller's callback must outlive the builder, as it does inside Read and
  // ReadFile.
  const TScriptModelProgress& FProgress;
  const TSliceScript* FScript = nullptr;
  std::unordered_map<std::string_view, int> FFirst;  // row description -> its first record
  std::unordered_map<std::string_view, std::vector<int>> FWaitingRow;  // for a row not met yet
  std::unordered_map<int, std::vector<int>> FWaitingRecord;  // for a record not placed yet
  // For each record, the last record placed under it (the tail of its brought list), or -1 when
  // there is none.
  std::vector<int> FLastBrought;
  // Set to 1 once a record is placed, by either pass or by Add.
  std::vector<char> FPlaced;
  std::vector<TScriptNode> FBatch;
  // Maps a link key built in Add to its index in FModel.FLinks.
  QHash<QString, int> FLinks;
};

TScriptModel TScriptModel::Read(const QByteArray& aBytes, const TScriptModelProgress& aProgress) {
  TScriptModel LModel;
  TBuilder LBuilder(LModel, aProgress);
  // The callback runs during reading, so the tree and the progress batches grow as records arrive.
  LModel.FScript = TSliceScript::Read(
      aBytes, [&LBuilder](const TSliceScript& aSoFar, qsizetype aDone, qsizetype aTotal) { LBuilder.Take(aSoFar, aDone, aTotal); });
  LBuilder.Finish(LModel.FScript);
  LModel.KnowMaskedColumns();
  return LModel;
}

TScriptModel TScriptModel::ReadFile(const QString& aFileName, const TScriptModelProgress& aProgress) {
  // The reader's own message for a file it cannot open.
  TScriptModel LModel;
  TBuilder LBuilder(LModel, aProgress);
  LModel.FScript = TSliceScript::ReadFile(
      aFileName, [&LBuilder](const TSliceScript& aSoFar, qsizetype aDone, qsizetype aTotal) { LBuilder.Take(aSoFar, aDone, aTotal); });
  LBuilder.Finish(LModel.FScript);
  LModel.KnowMaskedColumns();
  return LModel;
}

TScriptModel TScriptModel::ReadReadable(const QString& aFileName, const TScriptModelProgress& aProgress) {
  // A cut script is rare: read twice then, whole and repaired.
  try {
    return ReadFile(aFileName, aProgress);
  } catch (const TScriptFormatError& aError) {
    if (!aError.Message().startsWith(QStringLiteral("O arquivo termina na linha "))) throw;
    QFile LFile(aFileName);
    if (!LFile.open(QIODevice::ReadOnly)) throw;
    QByteArray LBytes = LFile.readAll();
    // The lines up to the last whole statement, then the footer that the cut took away; a
    // statement cut inside its line (or whose comments were cut) is left out with the rest.
    QList<QByteArray> LLines = LBytes.split('\n');
    // Without a final newline the last line is partial and is dropped: from "a;\nINSERT ..." only
    // "a;" is kept.
    if (!LBytes.endsWith('\n') && !LLines.isEmpty()) LLines.removeLast();
    while (!LLines.isEmpty() && LLines.last().trimmed().isEmpty()) LLines.removeLast();
    // There are at most four attempts, each giving up one more trailing statement, before the
    // original error is rethrown.
    for (int LAttempt = 0; LAttempt < 4; ++LAttempt) {
      // The last statement: a line that is neither blank nor a comment and ends its command.
      while (!LLines.isEmpty() && (LLines.last().trimmed().isEmpty() || LLines.last().startsWith("--") ||
                                   !LLines.last().trimmed().endsWith(';')))
        LLines.removeLast();
      // The footer counts the statements after the header's last line.
      int LStatements = 0;
      bool LBody = false;
      // The header's last line is matched only after the count, so that line itself is not
      // counted; each later line that is not blank and not a comment counts as one statement.
      for (const QByteArray& LLine : std::as_const(LLines)) {
        const QByteArray LTrimmed = LLine.trimmed();
        if (LBody && !LTrimmed.isEmpty() && !LTrimmed.startsWith("--")) ++LStatements;
        if (LTrimmed == QByteArrayView(ScriptFormat::CHeader[4].data(), ScriptFormat::CHeader[4].size())) LBody = true;
      }
      // Without the header's last line there is nothing to rebuild from.
      if (!LBody) break;
      // The footer's line ending copies the first line's, so a CRLF file gets a CRLF footer; the
      // joined lines keep their own '\r'.
      const QByteArray LEnding = LLines.first().endsWith('\r') ? "\r\n" : "\n";
      const QByteArray LRepaired = LLines.join('\n') + '\n' + QByteArray(CCountPrefix.data(), CCountPrefix.size()) +
                                   QByteArray::number(LStatements) + LEnding + QByteArray(CCommit.data(), CCommit.size()) +
                                   LEnding;
      try {
        // First without progress: an attempt that fails must not have shown its records.
        TScriptModel LModel = Read(LRepaired);
        // The text is read with progress only after a quiet read has succeeded, so a successful
        // repair reads the text twice.
        if (aProgress) LModel = Read(LRepaired, aProgress);
        // FBreak keeps the original message, the number of lines kept and how many records
        // survived.
        LModel.FBreak = aError.Message() + " Lido ate a linha " + QString::number(LLines.size()) + ": " +
                        Plural(LModel.Count(), QStringLiteral("registro"), QStringLiteral("registros")) +
                        "; o que vinha depois foi perdido.";
        return LModel;
      } catch (const TScriptFormatError&) {
        // The last statement was cut with its comments: one fewer.
      }
      // A failed attempt drops the line it ended on, and the next attempt's first step also strips
      // the comments and blank lines left above it.
      if (!LLines.isEmpty()) LLines.removeLast();
    }
    throw;
  }
}

// ---------------------------------------------------------------------------------------
// Looking into it

QString TScriptModel::MaskRulesFile() const {
  const QString LNote = MaskNote();
  // The prefix compared is the note's start marker without its leading comment marker.
  const QLatin1StringView LStart = CMaskNoteStart.mid(CCommentStart.size());
  if (!LNote.startsWith(LStart)) return {};
  const qsizetype LWith = LNote.lastIndexOf(QStringLiteral(" com "));
  // The file name runs up to the last " com ". When that is missing or does not come after the
  // prefix, the rest of the note is taken whole.
  return LWith > LStart.size() ? LNote.mid(LStart.size(), LWith - LStart.size()) : LNote.mid(LStart.size());
}

void TScriptModel::KnowMaskedColumns() {
  // Only a script that lists its masked columns changes the set; otherwise the model's masked
  // state is left as it was.
  if (FScript.MaskedColumnsListed()) SetMaskedColumns(FScript.MaskedColumns());
}

void TScriptModel::SetMaskedColumns(const QList<QPair<QString, QString>>& aColumns) {
  FMaskedColumns.clear();
  // Rules name columns as people type them; the names of a script are the database's.
  for (const auto& LColumn : aColumns) FMaskedColumns.insert(LColumn.first.toUpper() + QChar(0) + LColumn.second.toUpper());
  // FMaskedKnown is set even for an empty list, since an empty list still says which columns are
  // masked.
  FMaskedKnown = true;
}

bool TScriptModel::ColumnMasked(const QString& aTable, const QString& aColumn) const {
  if (FMaskedColumns.isEmpty()) return false;
  const QString LColumn = aColumn.toUpper();
  // A rule with an empty table is stored as NUL plus the column, so the second lookup makes it
  // match that column in any table.
  return FMaskedColumns.contains(aTable.toUpper() + QChar(0) + LColumn) || FMaskedColumns.contains(QChar(0) + LColumn);
}

QString TScriptModel::Description(int aIndex) const { return QString::fromUtf8(FScript.DescriptionBytes(aIndex)); }

TScriptReason TScriptModel::Reason(int aIndex) const {
  TScriptReason LReason = TScriptReason::Parse(QString::fromUtf8(FScript.OriginBytes(aIndex)));
  // A completion origin names no row, so the record's own description and table fill it in.
  if (LReason.Kind == TReasonKind::rkCompletion) {
    LReason.Row = Description(aIndex);
    LReason.RowTable = Table(aIndex);
  }
  return LReason;
}

std::vector<int> TScriptModel::Brought(int aIndex) const {
  std::vector<int> LResult;
  // Walks the sibling list built by Place, so the result is in the order of placing.
  for (int I = FFirstBrought[std::size_t(aIndex)]; I >= 0; I = FNextBrought[std::size_t(I)]) LResult.push_back(I);
  return LResult;
}

std::vector<int> TScriptModel::TopLevel() const { return FTopLevel; }

std::vector<int> TScriptModel::RecordsOf(const QString& aTable) const {
  std::vector<int> LResult;
  for (int I = 0; I < Count(); ++I)
    if (Table(I) == aTable) LResult.push_back(I);
  return LResult;
}

TScriptRow TScriptModel::Row(int aIndex) const {
  TScriptRecord LRecord = FScript.Record(aIndex);
  TScriptRow LRow;
  LRow.Index = aIndex;
  LRow.Line = LRecord.Line;
  LRow.Table = LRecord.Table;
  LRow.Description = LRecord.Description;
  LRow.Reason = Reason(aIndex);
  LRow.Matching = LRecord.Matching;
  LRow.Values.reserve(LRecord.Values.size());
  // Values are moved out of the local record. The third field marks columns named in Matching, and
  // the fourth comes from the model's masked set.
  for (qsizetype I = 0; I < LRecord.Columns.size(); ++I)
    LRow.Values.push_back(TScriptValue{LRecord.Columns[I], std::move(LRecord.Values[std::size_t(I)]),
                                       LRecord.Matching.contains(LRecord.Columns[I]),
                                       ColumnMasked(LRecord.Table, LRecord.Columns[I])});
  return LRow;
}

namespace {

QString DigitsOf(const QString& aText) {
  QString LDigits;
  for (const QChar LChar : aText)
    if (LChar.isDigit()) LDigits += LChar;
  return LDigits;
}

}  // namespace

namespace {

// A text as a search compares it: without accents ("João Antônio" reads "Joao Antonio"); the
// comparison itself ignores case. Plain ASCII, most values, passes untouched.
QString Unaccented(const QString& aText) {
  bool LAscii = true;
  // One pass checks whether any character lies outside ASCII; only then is the text decomposed.
  for (const QChar LChar : aText) LAscii = LAscii && LChar.unicode() < 128;
  if (LAscii) return aText;
  QString LResult;
  // NFD splits a letter from its accents ("ã" into "a" and a combining tilde), and the non-spacing
  // marks are then dropped.
  const QString LDecomposed = aText.normalized(QString::NormalizationForm_D);
  LResult.reserve(LDecomposed.size());
  for (const QChar LChar : LDecomposed)
    if (LChar.category() != QChar::Mark_NonSpacing) LResult += LChar;
  return LResult;
}

}  // namespace

std::vector<TScriptHit> TScriptModel::Find(const QString& aText, int aLimit, const std::function<bool()>& aStop) const {
  std::vector<TScriptHit> LHits;
  const QString LText = Unaccented(aText.trimmed());
  if (LText.isEmpty()) return LHits;
  // "123.456.789-09" finds the CPF stored as 12345678909, and the other way round.
  bool LNumberLike = true;
  // Only digits and the separators . - / and space make a search number-like: "12/03" qualifies,
  // "12a" does not.
  for (const QChar LChar : LText) LNumberLike = LNumberLike && (LChar.isDigit() || QStringLiteral(".-/ ").contains(LChar));
  const QString LDigits = LNumberLike ? DigitsOf(LText) : QString();
  // aLimit counts records, not columns, so a limit of zero or less returns nothing.
  for (int I = 0; I < Count() && int(LHits.size()) < aLimit; ++I) {
    // The stop check runs at record 0 and at every 256th record after it, which keeps its cost
    // small.
    if (aStop && I % 256 == 0 && aStop()) break;
    const TScriptRecord LRecord = FScript.Record(I);
    for (qsizetype J = 0; J < LRecord.Columns.size(); ++J) {
      const TScriptLiteral& LLiteral = LRecord.Values[std::size_t(J)];
      // NULLs and raw byte values are never searched; the binary text forms are searched through
      // their decoded text.
      if (LLiteral.Form == TScriptLiteral::TForm::lfNull || LiteralIsBinary(LLiteral)) continue;
      const QString LValue = LiteralText(LLiteral);
      // Digit matching needs at least three digits, so "12" matches only as text. Each record
      // gives at most one hit, on its first matching column.
      if (Unaccented(LValue).contains(LText, Qt::CaseInsensitive) || (LDigits.size() >= 3 && DigitsOf(LValue).contains(LDigits))) {
        LHits.push_back(TScriptHit{I, int(J)});
        break;
      }
    }
  }
  return LHits;
}

// ---------------------------------------------------------------------------------------
// Values

bool LiteralIsBinary(const TScriptLiteral& aLiteral) { return aLiteral.Form == TScriptLiteral::TForm::lfBytes; }

QString BytesSummary(const QByteArray& aBytes, int aPreview) {
  const QByteArray LHash = QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256).toHex();
  QString LText = QString::number(aBytes.size()) + (aBytes.size() == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  // The result reads "N bytes, SHA-256 <first 16 hex digits>..." followed by the first aPreview
  // bytes in spaced upper-case hex. A single byte reads "1 byte", and empty data gets no preview.
  LText += ", SHA-256 " + QString::fromLatin1(LHash.left(16)) + "...";
  if (!aBytes.isEmpty()) {
    LText += ", " + QString::fromLatin1(aBytes.left(aPreview).toHex(' ').toUpper());
    if (aBytes.size() > aPreview) LText += QStringLiteral(" ...");
  }
  return LText;
}

QString LiteralText(const TScriptLiteral& aLiteral) {
  using TForm = TScriptLiteral::TForm;
  switch (aLiteral.Form) {
    case TForm::lfNull: return QStringLiteral("NULL");
    case TForm::lfNumber: {
      if (!aLiteral.Exact) return QString::fromLatin1(aLiteral.Number);
      // M * 2^K: the double it stands for, in the shortest digits that name it exactly.
      std::int64_t LMantissa = 0;
      std::from_chars(aLiteral.Number.constData(), aLiteral.Number.constData() + aLiteral.Number.size(), LMantissa);
      // For example, Number "3" with Power -1 gives ldexp(3, -1) = 1.5, which prints as "1.5".
      const double LValue = std::ldexp(double(LMantissa), aLiteral.Power);
      char LText[64];
      const auto LResult = std::to_chars(LText, LText + sizeof LText, LValue);
      return QString::fromLatin1(LText, LResult.ptr - LText);
    }
    case TForm::lfDate:
    case TForm::lfTime:
    case TForm::lfTimestamp: return aLiteral.Value.TextForm();
    case TForm::lfBoolean: return aLiteral.Value.AsBoolean() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TForm::lfText:
    case TForm::lfTextBlob: return aLiteral.Value.AsText();
    case TForm::lfBinaryText:
    case TForm::lfBinaryTextBlob: {
      // Text of CHARACTER SET NONE: its bytes, read as the data layer reads them.
      QStringDecoder LDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString LText = LDecoder.decode(aLiteral.Bytes);
      // Valid UTF-8 is shown as decoded; any invalid sequence makes the whole value fall back to
      // Latin-1, one character per byte.
      return LDecoder.hasError() ? QString::fromLatin1(aLiteral.Bytes) : LText;
    }
    case TForm::lfBytes: return BytesSummary(aLiteral.Bytes);
  }
  return {};
}

QString LiteralFormName(const TScriptLiteral& aLiteral) {
  using TForm = TScriptLiteral::TForm;
  switch (aLiteral.Form) {
    case TForm::lfNull: return QStringLiteral("nulo");
    case TForm::lfNumber: return QStringLiteral("numero");
    case TForm::lfDate: return QStringLiteral("data");
    case TForm::lfTime: return QStringLiteral("hora");
    case TForm::lfTimestamp: return QStringLiteral("data_hora");
    case TForm::lfBoolean: return QStringLiteral("logico");
    case TForm::lfText:
    // Text of CHARACTER SET NONE gets the same form names as other text, so the names do not tell
    // the two apart.
    case TForm::lfBinaryText: return QStringLiteral("texto");
    case TForm::lfTextBlob:
    case TForm::lfBinaryTextBlob: return QStringLiteral("texto_longo");
    case TForm::lfBytes: return QStringLiteral("binario");
  }
  return {};
}

}  // namespace Corvane
