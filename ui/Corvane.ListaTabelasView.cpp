/*
 * Fills a read-only text box with what the exports cover: the tables of the NFSe and Nota Fiscal
 * scenarios with their total, then each document of documentos.ini that is not built in, with its
 * tables and declared references. The constructor only lays out the box; ListarTabelas must run
 * before the window is shown, and FormShow puts the version into the title. The last line is
 * painted bold and blue, and the view is scrolled back to the top.
 */
#include "Corvane.ListaTabelasView.h"

#include "Corvane.Connection.h"
#include "Corvane.Dialogs.h"
#include "Corvane.Documents.h"
#include "Corvane.Scenario.NFSe.h"
#include "Corvane.Scenario.NotaFiscal.h"
#include "Corvane.Version.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace Corvane {

namespace {

// Repainting stays off for a batch of changes and comes back however the batch ends.
class TUpdatesSuspended {
public:
  // Holds repainting off for the lifetime of the object; the destructor turns it back on even when
  // an exception leaves the scope.
  explicit TUpdatesSuspended(QWidget* aWidget) : FWidget(aWidget) { FWidget->setUpdatesEnabled(false); }
  ~TUpdatesSuspended() { FWidget->setUpdatesEnabled(true); }
  TUpdatesSuspended(const TUpdatesSuspended&) = delete;
  TUpdatesSuspended& operator=(const TUpdatesSuspended&) = delete;

private:
  QWidget* FWidget;
};

}  // namespace

TListaTabelasView::TListaTabelasView(QWidget* aOwner) : TFramedView(QStringLiteral("ListaTabelasView"), aOwner) {
  SetPosition(TPosition::poOwnerFormCenter);
  rdtAjuda = new QTextEdit(pnlPrincipal);
  rdtAjuda->setObjectName(QStringLiteral("rdtAjuda"));
  rdtAjuda->setFrameShape(QFrame::StyledPanel);
  rdtAjuda->setFont(CorvaneSemilightFont(15));
  rdtAjuda->setLineWrapMode(QTextEdit::WidgetWidth);
  rdtAjuda->setAcceptRichText(false);
  // The 3-px white strip around the box is pnlPrincipal's: a click there closes the window.
  auto LLayout = new TAlignLayout(pnlPrincipal);
  LLayout->AddAligned(rdtAjuda, TAlign::alClient, 0, QMargins(3, 3, 3, 3));
}

void TListaTabelasView::FormShow() {
  lblTitulo->setText(QStringLiteral("Tabelas Contempladas - Versão ") + QLatin1String(CTitleVersion));
}

void TListaTabelasView::ListarTabelas() {
  QStringList LTables;
  // Both scenarios append to one list, the NFSe tables first; these calls are outside the try
  // below, so their errors leave the method.
  TNFSeSlice::Configure(&TSliceConnection::Instance().Connection())->ListTables(&LTables);
  TNotaFiscalSlice::Configure(&TSliceConnection::Instance().Connection())->ListTables(&LTables);

  rdtAjuda->setReadOnly(true);
  rdtAjuda->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Declared here, so the clearing, the insertion and the final formatting all happen with
  // repainting off, and it is switched back on when the method returns or throws.
  const TUpdatesSuspended LSuspended(rdtAjuda);
  rdtAjuda->clear();
  // Each line is inserted with this explicit plain format instead of whatever format the cursor
  // would otherwise carry.
  QTextCharFormat LPlain;
  LPlain.setFont(rdtAjuda->font());
  LPlain.setFontWeight(QFont::Normal);
  LPlain.setFontItalic(false);
  LPlain.clearForeground();
  rdtAjuda->setCurrentCharFormat(LPlain);

  // Layout of the text: a blank line, the tables, a blank line, "Total: N", a blank line, then the
  // documents and the two closing notes.
  QStringList LLines;
  LLines << QString();
  LLines << LTables;
  LLines << QString() << QStringLiteral("Total: ") + QString::number(LTables.size()) << QString();
  // The documents that support staff defined, each with its tables; nothing when there are none.
  QStringList LDocuments;
  // A registry that fails to load becomes one line of the list, under the same heading, instead of
  // aborting the window.
  try {
    const TDocumentRegistry LRegistry = TDocumentRegistry::Load(TDocumentRegistry::DefaultFile());
    for (const TDocument& LDocument : LRegistry.Documents()) {
      // Only documents with BuiltIn false are listed here.
      if (LDocument.BuiltIn) continue;
      LDocuments << LDocument.Name + QStringLiteral(" (") + LDocument.Title + QStringLiteral("): ") +
                        LDocument.Tables().join(QStringLiteral(", "));
      // The links the database does not declare, which the export follows as foreign keys.
      for (const TDocumentReference& LReference : LDocument.References)
        LDocuments << QStringLiteral("    referência ") + LReference.Child + QStringLiteral(" -> ") + LReference.Parent +
                          QStringLiteral(" (") + LReference.Columns + QStringLiteral(" -> ") +
                          LReference.ParentColumns + QStringLiteral(")");
    }
  } catch (...) {
    LDocuments << CurrentErrorMessage();
  }
  // The heading appears only when there is at least one line, whether a document or the load
  // error.
  if (!LDocuments.isEmpty())
    LLines << QStringLiteral("Documentos de documentos.ini:") << LDocuments << QString();
  LLines << QStringLiteral("Tabelas e filhas configuradas nos cenários NFSe e Nota Fiscal.");
  LLines << QStringLiteral("Dependências por FK são identificadas durante a exportação e aparecem no log.");

  QTextCursor LCursor(rdtAjuda->document());
  LCursor.movePosition(QTextCursor::Start);
  // The first line goes into the document's existing first block and each later one into a new
  // block, so there is no empty line at the start or the end.
  for (qsizetype I = 0; I < LLines.size(); ++I) {
    if (I > 0) LCursor.insertBlock();
    LCursor.insertText(LLines.at(I), LPlain);
  }

  // Only the last line stands out.
  QTextCursor LLast(rdtAjuda->document()->lastBlock());
  LLast.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  QTextCharFormat LStrong;
  LStrong.setForeground(QColor(0, 0, 255));
  LStrong.setFontWeight(QFont::Bold);
  LLast.mergeCharFormat(LStrong);

  // Insertion left the cursor at the end; moving it to the start opens the view at the top.
  QTextCursor LTop(rdtAjuda->document());
  LTop.movePosition(QTextCursor::Start);
  rdtAjuda->setTextCursor(LTop);
  rdtAjuda->ensureCursorVisible();
}

}  // namespace Corvane
