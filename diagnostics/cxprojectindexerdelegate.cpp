/*
 * Does nothing by default, so a delegate may skip this notification.
 */
#include "cxprojectindexerdelegate.h"

void CXProjectIndexerDelegate::projectIndexerDidFinishIndexing(CXProjectIndexer *) {}
