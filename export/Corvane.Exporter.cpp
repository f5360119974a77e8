#include "Corvane.Exporter.h"

#include "Corvane.Catalogue.h"
#include "Corvane.Errors.h"
#include "Corvane.KeyHint.h"
#include "Corvane.Literals.h"
#include "Corvane.ScriptFormat.h"
#include "Corvane.SchemaCopy.h"
#include "Corvane.ScriptSink.h"
#include "Corvane.SqlText.h"

#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace Corvane {

namespace {

constexpr qsizetype CMaxStatement = 65000;  // UTF-8 bytes of one statement
// Reading the root row takes longer than this over a link of five milliseconds or more.
constexpr std::chrono::milliseconds CSlowRootRead{10};
const QString CRootOrigin = ScriptFormat::CRootOrigin;

qsizetype Utf8Length(QStringView aText) {
  qsizetype LLength = 0;
  const QChar* LChar = aText.constData();
  const QChar* LEnd = LChar + aText.size();
  for (; LChar < LEnd; ++LChar) {
    const char16_t LUnit = LChar->unicode();
    if (LUnit < 0x80)
      LLength += 1;
    else if (LUnit < 0x800)
      LLength += 2;
    else if (QChar::isHighSurrogate(LUnit) && LChar + 1 < LEnd && LChar[1].isLowSurrogate()) {
      LLength += 4;
      ++LChar;
    } else
      LLength += 3;
  }
  return LLength;
}

// Restores the connection's transaction options, and rolls back a transaction the run
// started, whatever way the run ends. The export never commits.
class TRunGuard {
public:
  TRunGuard(TDbConnection& aConnection, TSliceCatalogue& aCatalogue, const TCancellationPtr& aCancellation)
      : FConnection(aConnection), FCatalogue(aCatalogue),
        FReadOnly(aConnection.ReadOnly()), FIsolation(aConnection.Isolation()),
        FCancellation(aConnection.Cancellation()) {
    if (aCancellation) FConnection.SetCancellation(aCancellation);
  }
  ~TRunGuard() {
    FCatalogue.EndRun();
    if (FStarted && FConnection.InTransaction()) {
      try {
        FConnection.Rollback();
      } catch (...) {
        // The run's own failure is the one to report.
      }
    }
    FConnection.SetReadOnly(FReadOnly);
    FConnection.SetIsolation(FIsolation);
    FConnection.SetCancellation(FCancellation);
  }
  void Started() { FStarted = true; }
  // The normal end: a failed rollback is reported like any other failure.
  void Finish() {
    FCatalogue.EndRun();
    FConnection.Rollback();
  }

private:
  TDbConnection& FConnection;
  TSliceCatalogue& FCatalogue;
  bool FReadOnly;
  TIsolation FIsolation;
  TCancellationPtr FCancellation;  // the connection's own, restored at the end
  bool FStarted = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Configuration

TSliceExporter::TSliceExporter(TDbConnection* aConnection) : FConnection(aConnection) {}

TSliceExporter::~TSliceExporter() = default;

std::shared_ptr<TSliceExporter> TSliceExporter::Create(TDbConnection* aConnection) {
  if (!aConnection) throw TCorvaneError("Informe uma conexao para o exportador.");
  QString LCharacterSet = aConnection->Param(QStringLiteral("CharacterSet")).trimmed();
  for (QChar& LChar : LCharacterSet)
    if (LChar >= QLatin1Char('a') && LChar <= QLatin1Char('z')) LChar = QChar(LChar.unicode() - 32);
  auto LLiterals = std::make_unique<TSqlLiterals>(LCharacterSet);  // refuses other sets
  std::shared_ptr<TSliceExporter> LExporter(new TSliceExporter(aConnection));
  LExporter->FCharacterSet = LCharacterSet;
  LExporter->FLiterals = std::move(LLiterals);
  LExporter->FKeyLiterals = std::make_unique<TSqlLiterals>(LCharacterSet);
  LExporter->FCatalogue = std::make_unique<TSliceCatalogue>(*aConnection);
  return LExporter;
}

ISliceExporterPtr TSliceExporter::New(TDbConnection* aConnection) { return Create(aConnection); }

ISliceExporterPtr TSliceExporter::Table(const QString& aTable) {
  FTable = aTable.trimmed();
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::Key(const QString& aField, const TValue& aValue) {
  if (aField.trimmed().isEmpty() || aValue.IsNull() || aValue.IsUnassigned())
    throw TCorvaneError("Informe campo e valor da chave.");
  if (FKeys.contains(aField)) throw TCorvaneError("Campo de chave repetido: " + aField);
  FKeys.append(aField);
  FValues.append(aValue);
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::IncludeChildren(const QString& aTable, const QString& aForeignKey,
                                                  const QString& aParentKey) {
  return IncludeRelated(FTable, aTable, aForeignKey, aParentKey, QString());
}

ISliceExporterPtr TSliceExporter::IncludeRelated(const QString& aParentTable, const QString& aTable,
                                                 const QString& aForeignKeys, const QString& aParentKeys,
                                                 const QString& aFilter) {
  FChildren.append(TChild{aParentTable, aTable, aForeignKeys, aParentKeys, aFilter, ParseNameList(aForeignKeys),
                          ParseNameList(aParentKeys), "Consultando registros relacionados em " + aTable + "..."});
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::AnotherRoot(const QList<TValue>& aValues) {
  for (const TValue& LValue : aValues)
    if (LValue.IsNull() || LValue.IsUnassigned()) throw TCorvaneError("Informe campo e valor da chave.");
  FMoreRoots.append(aValues);
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::Dependencies(bool aEnabled) {
  FDependencies = aEnabled;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::DeferCycles(bool aEnabled) {
  FDeferCycles = aEnabled;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::SkipArrays(bool aEnabled) {
  FSkipArrays = aEnabled;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::Cancellation(const TCancellationPtr& aCancellation) {
  FCancellation = aCancellation;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::Booleans(bool aEnabled) {
  FLiterals->SetBooleans(aEnabled);
  FKeyLiterals->SetBooleans(aEnabled);
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::UnlimitedChains(bool aEnabled) {
  FUnlimitedChains = aEnabled;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::Masking(const TMaskRulesPtr& aRules) {
  FMaskRules = aRules;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::WithSchema(bool aEnabled) {
  FWithSchema = aEnabled;
  return shared_from_this();
}

ISliceExporterPtr TSliceExporter::Progress(const TSliceProgress& aCallback) {
  FProgress = aCallback;
  return shared_from_this();
}

void TSliceExporter::ListTables(QStringList* aTables) {
  if (!aTables) throw TArgumentError("Informe a lista de tabelas.");
  QStringList LSorted;
  const auto LAdd = [&LSorted](const QString& aName) {
    const auto LLess = [](const QString& aLeft, const QString& aRight) {
      return QString::compare(aLeft, aRight, Qt::CaseInsensitive) < 0;
    };
    const auto LAt = std::lower_bound(LSorted.begin(), LSorted.end(), aName, LLess);
    if (LAt != LSorted.end() && QString::compare(*LAt, aName, Qt::CaseInsensitive) == 0) return;
    LSorted.insert(LAt, aName);
  };
  for (const QString& LName : std::as_const(*aTables)) LAdd(LName);
  if (!FTable.isEmpty()) LAdd(FTable);
  for (const TChild& LChild : std::as_const(FChildren)) {
    LAdd(LChild.ParentTable);
    LAdd(LChild.TableName);
  }
  *aTables = LSorted;
}

void TSliceExporter::Report(const QString& aMessage) {
  if (FProgress) FProgress(aMessage);
}

// A relation from a table to itself is walked once per row, which ends on any data. A chain
// of relations through other tables back to one of them is refused before anything is read.
void TSliceExporter::CheckRelationTree() const {
  enum TMark { mNew, mOpen, mDone };
  QHash<QString, TMark> LMarks;
  std::function<void(const QString&)> LWalk = [&](const QString& aTable) {
    LMarks[aTable] = mOpen;
    for (const TChild& LChild : FChildren) {
      if (LChild.ParentTable != aTable || LChild.TableName == aTable) continue;
      const TMark LMark = LMarks.value(LChild.TableName, mNew);
      if (LMark == mOpen)
        throw TCorvaneError("Relacionamentos configurados formam um ciclo na tabela " + LChild.TableName +
                            ". Exportacao cancelada.");
      if (LMark == mNew) LWalk(LChild.TableName);
    }
    LMarks[aTable] = mDone;
  };
  for (const TChild& LChild : FChildren)
    if (LMarks.value(LChild.ParentTable, mNew) == mNew) LWalk(LChild.ParentTable);
}

// ---------------------------------------------------------------------------------------
// One run: header, root rows with everything they lead to, footer.

template <typename TWork>
auto TSliceExporter::Stoppable(TWork&& aWork) -> decltype(aWork()) {
  try {
    CheckStop();
    return aWork();
  } catch (...) {
    // A stop makes the server call in flight fail with its own text: the run reports the stop.
    if (FCancellation && FCancellation->Requested()) throw TCancelledError(CExportStopped);
    throw;
  }
}

QString TSliceExporter::Generate() {
  return Stoppable([this]() {
    CheckRun();
    TScriptSink LSink;
    RunScript(LSink);
    return QString::fromUtf8(LSink.Take());
  });
}

void TSliceExporter::CheckRun() const {
  if (FTable.isEmpty() || FKeys.isEmpty()) throw TCorvaneError("Informe tabela e chave antes de gerar o script.");
  if (FConnection->InTransaction())
    throw TCorvaneError("Utilize uma conexao sem transacao ativa para exportar.");
  // A filter goes into its relation's condition as written: it must stay inside it.
  for (const TChild& LChild : FChildren) {
    const QString LProblem = ConditionProblem(LChild.Filter);
    if (!LProblem.isEmpty())
      throw TCorvaneError("Relacao " + LChild.ParentTable + " -> " + LChild.TableName + ": o filtro " + LProblem +
                          " e precisa ser uma unica condicao: " + CommentText(LChild.Filter));
  }
  CheckRelationTree();
}

void TSliceExporter::RunScript(TScriptSink& aSink) {
  struct TSinkSet {
    TSliceExporter& FExporter;
    ~TSinkSet() { FExporter.FSink = nullptr; }
  } LSinkSet{*this};
  FSink = &aSink;
  FVisited.Clear();
  FTableNumbers.clear();
  FInChain.clear();
  FChain.clear();
  FRelationsWalked.Clear();
  FPending.clear();
  FPendingParents.clear();
  FResolving = false;
  FCompleted = false;
  FArraysReported.clear();
  FStatementFrames.clear();
  FCount = 0;
  Report("Consultando " + FTable + " e suas dependencias...");

  QString LCondition;
  for (qsizetype I = 0; I < FKeys.size(); ++I) {
    if (I > 0) LCondition += QLatin1String(" AND ");
    LCondition += TSqlLiterals::QuoteName(FKeys[I]) + QLatin1String(" = :P") + QString::number(I);
  }

  TRunGuard LGuard(*FConnection, *FCatalogue, FCancellation);
  FConnection->SetReadOnly(true);
  FConnection->SetIsolation(TIsolation::tiSnapshot);
  FCatalogue->BeginRun(FRunCache, FSkipArrays);
  {
    QStringList LRelated;
    for (const TChild& LChild : std::as_const(FChildren)) LRelated << LChild.ParentTable << LChild.TableName;
    // The tables of references are read with the first level: no level comes late for them.
    for (const TDeclaredReference& LReference : std::as_const(FReferences))
      for (const QString& LTable : {LReference.Table, LReference.ParentTable})
        if (!LRelated.contains(LTable)) LRelated << LTable;
    FCatalogue->Expect(LRelated, FDependencies);
    FCatalogue->References(FReferences);
  }
  FDangling.clear();
  FConnection->StartTransaction();
  LGuard.Started();
  if (!FReferences.isEmpty()) CheckReferences();
  FMasker.reset();
  if (FMaskRules) {
    // The relations link rows as foreign keys do: masking holds their columns to one value.
    QList<TMaskLink> LLinks;
    for (const TChild& LChild : std::as_const(FChildren))
      for (qsizetype I = 0; I < LChild.ForeignKeyFields.size() && I < LChild.ParentKeyFields.size(); ++I)
        LLinks.append({LChild.TableName, LChild.ForeignKeyFields[I], LChild.ParentTable, LChild.ParentKeyFields[I]});
    for (const TDeclaredReference& LReference : std::as_const(FReferences))
      for (qsizetype I = 0; I < LReference.Columns.size() && I < LReference.ParentColumns.size(); ++I)
        LLinks.append({LReference.Table, LReference.Columns[I], LReference.ParentTable, LReference.ParentColumns[I], true});
    FMasker = std::make_unique<TMasker>(FMaskRules, *FConnection, FCharacterSet, LLinks);
    for (const QString& LWarning : FMasker->Warnings()) Report(LWarning);
    if (FMasker->RandomKey())
      Report(QStringLiteral("Mascaramento com chave aleatoria: outra exportacao dara outros valores."));
  }

  for (const QLatin1StringView LLine : ScriptFormat::CHeader) {
    if (LLine == ScriptFormat::CHeader[ScriptFormat::CNotesAt]) {
      aSink.Mark();
      if (!FSchemaNote.isEmpty()) aSink.AppendLine(FSchemaNote);
    }
    aSink.AppendLine(QString(LLine));
  }
  {
    // Each document's root rows are found before any is walked: one not found fails the run
    // before a row is written. Then they are walked one after the other.
    QList<QList<TValue>> LDocuments{FValues};
    LDocuments += FMoreRoots;
    std::vector<TRowBatch> LRoots(std::size_t(LDocuments.size()));
    TDbQuery LRoot(*FConnection);
    // With the run cache, BLOBs are read as the lookups' are: short ones along with the row,
    // long ones by the writer.
    const TSliceCatalogue::TSelectList LSelect = FCatalogue->SelectList(FTable);
    LRoot.SetSQL("SELECT " + LSelect.Text + " FROM " + TSqlLiterals::QuoteName(FTable) + " WHERE " + LCondition);
    LRoot.SetDeferBlobs(FRunCache);
    LRoot.SetInlineBlobs(LSelect.Columns, LSelect.Inline);
    for (qsizetype I = 0; I < FKeys.size(); ++I) LRoot.SetParamCaption("P" + QString::number(I), FKeys[I]);
    std::chrono::steady_clock::time_point LStart;
    for (qsizetype D = 0; D < LDocuments.size(); ++D) {
      const QList<TValue>& LValues = LDocuments[D];
      if (LValues.size() != FKeys.size()) throw TCorvaneError(QStringLiteral("Informe um valor para cada campo da chave."));
      for (qsizetype I = 0; I < LValues.size(); ++I) LRoot.SetParam("P" + QString::number(I), LValues[I]);
      if (D == 0) {
        LRoot.Prepare();
        LStart = std::chrono::steady_clock::now();
      }
      LRoot.Open();
      if (LRoot.Eof())
        throw TNotFoundError("Registro nao encontrado em " + FTable + ".", MissingKeyHint(*FConnection, FTable, FKeys, LValues));
      TRowBatch& LBatch = LRoots[std::size_t(D)];
      try {
        for (; !LRoot.Eof(); LRoot.Next()) LBatch.Rows.append(LRoot.CurrentRow());
      } catch (...) {
        LBatch.Error = std::current_exception();
      }
      LRoot.Close();
      if (D == 0) {
        // Running the statement and fetching its row are two round trips and little work on
        // either side: what the link costs shows here.
        FSlowLink = std::chrono::steady_clock::now() - LStart >= CSlowRootRead;
        FWindow = FSlowLink ? 1024 : 256;
      }
      // Keys that cover no unique key select several rows: all are exported, and the user is told.
      if (LBatch.Rows.size() > 1)
        Report("A chave informada seleciona " + QString::number(LBatch.Rows.size()) + " registros de " + FTable +
               "; todos serao exportados.");
    }
    Walk([this, &LRoots]() {
      for (TRowBatch& LBatch : LRoots) VisitRows(FTable, std::move(LBatch), CRootOrigin);
    });
  }
  ReportDangling();
  // The notes come once the rows are known: a masked script names the columns it masked.
  QByteArray LNotes;
  if (FCompleted) LNotes += QByteArray(ScriptFormat::CCycleNote.data(), ScriptFormat::CCycleNote.size()) + "\r\n";
  if (FMasker) {
    for (const QString& LLine : FMasker->Summary()) Report(LLine);
    FMasker->CheckStrict();
    LNotes += QString(ScriptFormat::CCommentStart + CommentText(FMasker->Note())).toUtf8() + "\r\n";
  }
  if (!LNotes.isEmpty()) aSink.InsertAtMark(LNotes);
  aSink.AppendLine(QString(ScriptFormat::CCountPrefix + QString::number(FCount)));
  aSink.AppendLine(QString(ScriptFormat::CCommit));
  Report("Total de registros exportados: " + QString::number(FCount));
  LGuard.Finish();
}

// ---------------------------------------------------------------------------------------
// Walking and writing side by side.
//
// With the run cache on, the walk runs on a thread of its own and hands its rows and
// progress messages, in order, to the caller's thread, which writes the rows and reports:
// waiting for the server and writing literals overlap. The writer stops at the first row
// that fails, just where one thread would have stopped, and the walk stops with it. Both
// use the run's transaction, the walk for its queries and the writer for the BLOBs of the
// rows it writes; the client library takes their calls one at a time.

class TSliceExporter::TWriteQueue {
public:
  struct TStopped {};  // thrown into the walk once the writer has given up

  // The walk's side. Items travel in chunks, so that the threads rarely meet, and never wait
  // long, so that progress keeps coming.
  void Push(TWriteItem&& aItem) {
    FPending.push_back(std::move(aItem));
    if (FPending.size() >= CChunk || std::chrono::steady_clock::now() - FFlushed >= CLatency) Flush();
  }
  void Flush() {
    FFlushed = std::chrono::steady_clock::now();
    if (FPending.empty()) return;
    std::unique_lock LLock(FMutex);
    FRoom.wait(LLock, [this] { return FStopped || FChunks.size() < CMaxChunks; });
    if (FStopped) throw TStopped();
    FChunks.push_back(std::exchange(FPending, {}));
    FReady.notify_one();
    // Written rows die here, on the thread that made them: freeing memory of another thread
    // makes both contend for the allocator.
    std::vector<std::vector<TWriteItem>> LSpent = std::exchange(FSpent, {});
    LLock.unlock();
  }
  void Finish(std::exception_ptr aError) {
    std::lock_guard LLock(FMutex);
    FError = std::move(aError);
    FDone = true;
    FReady.notify_one();
  }

  // The writer's side: the next chunk, or false once the walk has ended and all is taken.
  bool Take(std::vector<TWriteItem>& aChunk) {
    std::unique_lock LLock(FMutex);
    if (!aChunk.empty()) FSpent.push_back(std::exchange(aChunk, {}));
    FReady.wait(LLock, [this] { return FDone || !FChunks.empty(); });
    if (FChunks.empty()) return false;
    aChunk = std::move(FChunks.front());
    FChunks.pop_front();
    FRoom.notify_one();
    return true;
  }
  void Stop() {
    std::lock_guard LLock(FMutex);
    FStopped = true;
    FRoom.notify_all();
  }
  std::exception_ptr Error() {
    std::lock_guard LLock(FMutex);
    return FError;
  }

private:
  static constexpr std::size_t CChunk = 64;
  static constexpr std::size_t CMaxChunks = 64;  // bounds the rows held between the threads
  static constexpr std::chrono::milliseconds CLatency{50};
  std::vector<TWriteItem> FPending;  // the walk's own, not yet handed over
  std::chrono::steady_clock::time_point FFlushed = std::chrono::steady_clock::now();
  std::mutex FMutex;
  std::condition_variable FReady, FRoom;
  std::deque<std::vector<TWriteItem>> FChunks;
  std::vector<std::vector<TWriteItem>> FSpent;  // written, handed back to be freed by the walk
  std::exception_ptr FError;
  bool FDone = false;
  bool FStopped = false;
};

void TSliceExporter::Walk(const std::function<void()>& aWalk) {
  if (!FRunCache) {  // the plain path: each row is written as the walk reaches it
    aWalk();
    return;
  }
  TWriteQueue LQueue;
  TDbBlobReader LBlobs(*FConnection), LWalkBlobs(*FConnection);
  struct TReset {
    TSliceExporter* FExporter;
    ~TReset() {
      FExporter->FQueue = nullptr;
      FExporter->FBlobs = nullptr;
      FExporter->FWalkBlobs = nullptr;
    }
  } LReset{this};
  FBlobs = &LBlobs;
  FWalkBlobs = &LWalkBlobs;
  FQueue = &LQueue;
  std::thread LWalker;
  try {
    if (TFbClient::ServesThreads()) LWalker = std::thread([&aWalk, &LQueue]() {
      std::exception_ptr LError;
      try {
        aWalk();
      } catch (const TWriteQueue::TStopped&) {
      } catch (...) {
        LError = std::current_exception();  // reported after the rows the walk handed over before it
      }
      try {
        LQueue.Flush();
      } catch (const TWriteQueue::TStopped&) {
      } catch (...) {
        if (!LError) LError = std::current_exception();
      }
      LQueue.Finish(LError);
    });
  } catch (const std::system_error&) {
  }
  if (!LWalker.joinable()) {
    FQueue = nullptr;  // one thread only: the walk writes each row as it goes
    aWalk();
    return;
  }
  struct TJoin {
    TWriteQueue& FQueue;
    std::thread& FThread;
    ~TJoin() {
      FQueue.Stop();
      FThread.join();
    }
  } LJoin{LQueue, LWalker};
  std::vector<TWriteItem> LChunk;
  while (LQueue.Take(LChunk))
    for (const TWriteItem& LItem : LChunk) {
      CheckStop();
      Write(LItem);
    }
  if (const std::exception_ptr LError = LQueue.Error()) std::rethrow_exception(LError);
}

void TSliceExporter::Emit(TWriteItem&& aItem) {
  CheckStop();
  if (FQueue)
    FQueue->Push(std::move(aItem));
  else
    Write(aItem);
}

void TSliceExporter::Write(const TWriteItem& aItem) {
  if (aItem.Line)
    FSink->AppendLine(aItem.Text);
  else if (aItem.Table.isEmpty())
    Report(aItem.Text);
  else
    WriteRow(aItem);
}

// ---------------------------------------------------------------------------------------
// Rows: their comments, their identities and their statements. The walk that decides which
// rows, and in what order, is in Corvane.Walk.cpp.

QString CommentText(const QString& aText) { return PrintableText(aText); }


QString TSliceExporter::Describe(const QString& aTable, const QStringList& aKey, const TDbRow& aRow) const {
  QString LResult;
  AppendDescription(LResult, aTable, aKey, aRow);
  return LResult;
}

// Appended where it goes, so that a row's comment makes no strings of its own on the way.
void TSliceExporter::AppendDescription(QString& aOut, const QString& aTable, const QStringList& aKey,
                                       const TDbRow& aRow) const {
  aOut += CommentText(aTable);
  aOut += QLatin1String(" | ");
  for (qsizetype I = 0; I < aKey.size(); ++I) {
    if (I > 0) aOut += QLatin1String(", ");
    const TDbField& LField = aRow.FieldByName(aKey[I]);
    // A masked key shows its masked value: the comments carry no real value either.
    const TMasker::TColumn* LMask = FMasker ? FMasker->Find(aTable, LField.Name()) : nullptr;
    aOut += CommentText(aKey[I]);
    aOut += QLatin1Char('=');
    aOut += CommentText(LMask ? FMasker->Masked(*LMask, LField.Value()).TextForm() : LField.TextForm());
  }
}

// The description of a row named in the origin of another, worked out once per row.
QString TSliceExporter::RowDescription(const QString& aTable, const TDbRow& aRow) {
  const QString& LKnown = aRow.Tag(CTagDescription);
  if (!LKnown.isNull()) return LKnown;
  const QString LResult = Describe(aTable, FCatalogue->PrimaryKey(aTable), aRow);
  if (FCatalogue->Caching()) aRow.SetTag(CTagDescription, LResult);
  return LResult;
}

void TSliceExporter::WriteRow(const TWriteItem& aItem) {
  const QString& LTable = aItem.Table;
  const TDbRow& LRow = aItem.Row;
  // Rows the walk read ahead come without their BLOBs: reading them here overlaps the walk.
  if (FBlobs) FBlobs->Load(LRow);
  const std::vector<TValue>* LMasked = FMasker ? FMasker->MaskRow(LTable, LRow) : nullptr;
  // The rows of one table all carry the same columns, so the run cache keeps the text around
  // the values: "UPDATE OR INSERT INTO T (columns) VALUES (" and ") MATCHING (key);".
  TStatementFrame LFrame;
  const auto LKnown = FStatementFrames.constFind(LTable);
  if (LKnown != FStatementFrames.constEnd() && LKnown->Fields == LRow.FieldCount()) {
    LFrame = *LKnown;
  } else {
    LFrame.Fields = LRow.FieldCount();
    LFrame.Head = ScriptFormat::CStatementStart + TSqlLiterals::QuoteName(LTable) + QLatin1String(" (");
    for (int I = 0; I < LRow.FieldCount(); ++I) {
      if (I > 0) LFrame.Head += QLatin1String(", ");
      LFrame.Head += TSqlLiterals::QuoteName(LRow.Field(I).Name());
    }
    LFrame.Head += ScriptFormat::CValues;
    LFrame.Tail = ScriptFormat::CMatching;
    for (qsizetype I = 0; I < aItem.Key.size(); ++I) {
      if (I > 0) LFrame.Tail += QLatin1String(", ");
      LFrame.Tail += TSqlLiterals::QuoteName(aItem.Key[I]);
    }
    LFrame.Tail += ScriptFormat::CStatementEnd;
    if (FRunCache) FStatementFrames.insert(LTable, LFrame);
  }
  // The three lines are made apart and join the script, as UTF-8, only once complete.
  // Emptied, not cleared: clear() would give back the buffer every row grows again.
  QString& LLines = FRowLines;
  LLines.resize(0);
  LLines += QLatin1String("-- ");
  AppendDescription(LLines, LTable, aItem.Key, LRow);
  LLines += QLatin1String("\r\n-- ");
  LLines += CommentText(aItem.Text);
  LLines += QLatin1String("\r\n");
  const qsizetype LStatement = LLines.size();
  LLines += LFrame.Head;
  for (int I = 0; I < LRow.FieldCount(); ++I) {
    const TDbField& LField = LRow.Field(I);
    if (I > 0) LLines += QLatin1String(", ");
    if (!aItem.Nulls.isEmpty() && aItem.Nulls.contains(LField.Name()))
      LLines += QLatin1String("NULL");
    else if (LMasked && !(*LMasked)[std::size_t(I)].IsUnassigned())
      FLiterals->AppendLiteral(LLines, (*LMasked)[std::size_t(I)], LField.Name());
    else
      FLiterals->AppendLiteral(LLines, LField.Value(), LField.Name());
  }
  LLines += LFrame.Tail;
  // A UTF-16 unit takes at most three UTF-8 bytes: short statements need no counting.
  const qsizetype LUnits = LLines.size() - LStatement;
  if (LUnits * 3 > CMaxStatement && Utf8Length(QStringView(LLines).mid(LStatement)) > CMaxStatement)
    throw TCorvaneError("Registro de " + LTable + " excede o limite SQL de 65 KB desta versao. " +
                        "Um pacote com importacao parametrizada sera necessario para BLOBs grandes.");
  LLines += QLatin1String("\r\n");
  FSink->Append(LLines);
  ++FCount;
  FCompleted = FCompleted || aItem.Completion;
  if (FProgress)
    Report("Registro " + QString::number(FCount) + ": " + LTable + (aItem.Completion ? " completado." : " exportado."));
}

// ---------------------------------------------------------------------------------------
// Saving: the script reaches the target only once it is complete.

void TSliceExporter::SaveToFile(const QString& aFileName) {
  Stoppable([&]() { SaveScript(aFileName); });
}

void TSliceExporter::SaveScript(const QString& aFileName) {
  CheckRun();
  // Rows go to a temporary file beside the target as they are written, which replaces the
  // target only after every byte has been written and flushed: a failure leaves any old
  // file intact. A run that may defer references, or masks, writes its header notes at its end.
  TScriptSink LSink(aFileName, FDeferCycles || FMaskRules);
  std::unique_ptr<TSchemaCopy> LSchema;
  FSchemaNote.clear();
  if (FWithSchema) {
    // Taken first: a source that may not be backed up fails the run before a row is read.
    LSchema = std::make_unique<TSchemaCopy>(*FConnection, aFileName, FCancellation, [this](const QString& aMessage) {
      Report(aMessage);
    });
    FSchemaNote = LSchema->Note().Line();
    if (FMaskRules)
      Report(QStringLiteral("AVISO: o schema do cliente vai sem registros, mas valores padrao (DEFAULT), comentarios "
                            "(COMMENT ON) e o codigo de procedimentos, gatilhos e visoes vao como estao e podem "
                            "conter dados pessoais: o mascaramento nao os altera."));
  }
  struct TNoteClear {
    QString& FNote;
    ~TNoteClear() { FNote.clear(); }
  } LNoteClear{FSchemaNote};
  RunScript(LSink);
  Report(QStringLiteral("Gravando arquivo SQL..."));
  // The last moment a stop can keep the files from appearing; the schema file takes its name
  // just before the script does, and goes again if the script cannot.
  try {
    LSink.Commit([this, &LSchema]() {
      CheckStop();
      if (LSchema) LSchema->Commit();
    });
  } catch (...) {
    if (LSchema) LSchema->Remove();
    throw;
  }
  if (LSchema) Report("Schema do cliente gravado em: " + LSchema->FileName());
}

}  // namespace Corvane
